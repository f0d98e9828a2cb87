/*
 * Turns zlib data into plain bytes, with an optional size cap, and reads the one compiled-in
 * resource, the parameter database, from its compressed array. LoadXmlResource inflates that
 * resource and then parses it with pugixml.
 */
#include "parsinfo/resource.h"

#include <zlib.h>

#include <cstddef>

namespace kelmar {

namespace resources {
extern const unsigned char kParsInfoZ[];
extern const std::size_t kParsInfoZSize;
}  // namespace resources

bool InflateZlib(std::string_view compressed, std::string& out, std::size_t maxBytes) {
  out.clear();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  // Output is produced in 64 KB pieces, each appended to out before the next inflate call.
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > maxBytes) {  // a bomb: stop before it fills the memory
      inflateEnd(&zs);
      return false;
    }
    // With all input used but output room left, inflate can make no more progress, so the stream
    // was cut short; leaving the loop makes the result false because rc is not Z_STREAM_END.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // truncated input
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

bool LoadZLibResource(std::string_view name, std::string& bytes) {
  // Any name other than kParsInfoResource has no data behind it.
  if (name != kParsInfoResource) return false;
  return InflateZlib(std::string_view(reinterpret_cast<const char*>(resources::kParsInfoZ),
                                      resources::kParsInfoZSize),
                     bytes);
}

bool LoadXmlResource(std::string_view name, pugi::xml_document& doc) {
  std::string bytes;
  if (!LoadZLibResource(name, bytes)) return false;
  return static_cast<bool>(doc.load_buffer(bytes.data(), bytes.size()));
}

}  // namespace kelmar
