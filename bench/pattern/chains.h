#pragma once
// Checks that meet deep failure chains, acism beside Hyperscan.
namespace pattern_bench {

void register_chains();

}  // namespace pattern_bench
