// Text from a file (a track name, a file name) made fit for an XML document: its well-formed
// UTF-8 characters kept, the markup characters & < > " ' as references, and every byte that is
// no character of XML (control characters, bytes of no well-formed sequence, U+FFFE, U+FFFF) as
// U+FFFD. Usable in text and in attribute values.
#ifndef XMLTEXT_H
#define XMLTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

std::string xmltext(const uint8_t* bytes, size_t n);
std::string xmltext(const std::string& bytes);

// The two steps of xmltext. displaytext: the characters as shown, every byte that is no
// character of XML as U+FFFD, so that the text is well-formed UTF-8 and can be measured and cut
// (textfit.h); xmlescaped: the markup characters of such a text as references.
std::string displaytext(const std::string& bytes);
std::string xmlescaped(const std::string& text);

#endif
