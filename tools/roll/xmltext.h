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

#endif
