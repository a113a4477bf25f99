// A byte count as people read the size of a file: decimal units, as file managers show sizes.
//
//     fileSizeText(1);               // "1 byte"
//     fileSizeText(999);             // "999 bytes"
//     fileSizeText(1'500);           // "2 KB"
//     fileSizeText(12'345'678);      // "12.3 MB"
//     fileSizeText(1'234'567'890);   // "1.23 GB"
//
// Kilobytes are whole, megabytes keep one decimal and larger units two, trailing zeros dropped ("2 MB");
// a value that rounds to 1000 of a unit is shown in the next ("1 MB" for 999,999 bytes). The decimal
// mark is the user's locale's. Below 1000 the count is exact; 0 is "0 bytes".
#pragma once

#include <cstdint>
#include <string>

namespace fernlatch::menu {

std::string fileSizeText(std::int64_t bytes);

}  // namespace fernlatch::menu
