main(_) -> halt(0).
