// Values of "name=value" options as the programs and drivers receive them.
#pragma once

#include <string>

// Removes one leading and then one trailing double quote: path="C:\x y" gives C:\x y.
inline std::string stripOptionQuotes(std::string value)
{
    if (!value.empty() && value.front() == '"')
        value.erase(0, 1);
    if (!value.empty() && value.back() == '"')
        value.pop_back();
    return value;
}
