// A count and its noun in the number the count takes, as the tools print them: "1 track",
// "3 tracks", "0 notes", and "-1 byte" (a count of one either way is singular).
#ifndef COUNTED_H
#define COUNTED_H

#include <cstdint>
#include <string>

inline std::string counted(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 || count == -1 ? one : many);
}

#endif
