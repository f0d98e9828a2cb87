// Documents compiled into the program, zlib-compressed at build time.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace kelmar {

// "PARSINFO": the parameter database.
inline constexpr std::string_view kParsInfoResource = "PARSINFO";

// Inflates a zlib stream (with its header); false for damaged data.
bool InflateZlib(std::string_view compressed, std::string& out,
                 std::size_t maxBytes = static_cast<std::size_t>(-1));

// The inflated bytes of a compiled-in resource; false when there is no such
// resource or it does not inflate.
bool LoadZLibResource(std::string_view name, std::string& bytes);
// The resource parsed as XML; false when missing or not well-formed.
bool LoadXmlResource(std::string_view name, pugi::xml_document& doc);

}  // namespace kelmar
