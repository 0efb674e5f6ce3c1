// Where spc2prn is: the coordinator and every worker find it the same way, never from a plan.
#pragma once

#include <string>

namespace tree {

/// Names the converter for tests; otherwise it is beside this program, or along PATH.
inline constexpr const char* CONVERTER_VARIABLE = "SPC2PRN_TREE_CONVERTER";

/// What the tool says when there is none.
extern const char* const CONVERTER_MISSING;

/// The converter's absolute path: named by SPC2PRN_TREE_CONVERTER, beside this program, or along
/// PATH; empty when none is found.
std::string findConverter();

}  // namespace tree
