#pragma once
// The answer of "inflate": the result's bytes as a list of byte values. The list is written
// from the result's chunks straight to the reply in pieces, never encoded beside the result
// (each byte takes two in the list, so that copy would be twice the result).

#include <memory>

#include "Common/codec/ipcparams.h"
#include "ports/salvor/BudgetedOutput.h"

namespace salvor {

struct InflatedBytes {
    std::shared_ptr<const ChunkedOutput> output;
};

// [[]] for an empty result, as the list codec writes an empty list.
void addparam(CIPCParams& out, const InflatedBytes& bytes);

}  // namespace salvor
