/*
 * Names compare exactly, case included; an empty or unknown name gets index 1.
 */
#include "nif/wordform/src/dictionary.h"

namespace wordform {

int32_t priority_of(const std::string& name)
{
    if (name == "high")
        return 0;
    if (name == "low")
        return 2;
    return 1;
}

}  // namespace wordform
