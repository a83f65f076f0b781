// The process's converters, one per character set the alias table can reach. They are made on
// first use and never destroyed, so a handle stays good until the very end of the process.
#pragma once

#include <string>
#include <vector>

#include "charset/converters/Converter.h"

namespace charset {

// The converter of the given own name ("cp1251", "utf8", ...), or null.
const Converter* findConverter(const std::string& name);
const std::vector<const Converter*>& allConverters();

}  // namespace charset
