// The form of the messages that the tools print on the error stream, one line per failure:
//
//     PROGRAM: FILE: TEXT            a failure about FILE (an input, an output, standard output)
//     PROGRAM: FILE: warning: TEXT   something odd in FILE that does not stop the run
//
// FILE is the name as the user gave it ("-" too), or "standard output" for what a program
// prints there. varnel's single-song messages keep their own texts; varnel says in this form
// only that its standard output could not be written.
#ifndef PROGRAMMESSAGES_H
#define PROGRAMMESSAGES_H

#include <string>

namespace programmessages {

// What a program prints on standard output, as FILE names it.
inline constexpr const char* STANDARDOUTPUT = "standard output";

// "PROGRAM: FILE: TEXT" on the error stream.
void report(const char* program, const std::string& file, const std::string& text);
// "PROGRAM: FILE: warning: TEXT" on the error stream.
void warn(const char* program, const std::string& file, const std::string& text);

} // namespace programmessages

#endif
