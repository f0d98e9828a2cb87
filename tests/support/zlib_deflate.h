// A zlib stream of some bytes, as the build compresses the compiled-in
// documents: input for the inflating side in tests and benchmarks.
#pragma once

#include <zlib.h>

#include <string>

namespace kelmar::testing {

inline std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

}  // namespace kelmar::testing
