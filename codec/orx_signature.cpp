/*
 * Computes 32-bit packet signatures from a keyed block MAC and extracts the bytes a signature
 * covers. The password is first MACed under the master key, and the two resulting words key a
 * second MAC over the signed bytes followed by both salts; its first word is the signature.
 * OrxRound supplies the substitution and rotation used in every MAC round, and TMasterKey converts
 * keys to and from 16 hex digits.
 */
#include "codec/orx_signature.h"

#include <array>
#include <charconv>

#include "values/orx_values.h"

namespace kelmar {

namespace {

// K1 (lowest nibble) .. K8.
constexpr std::uint8_t kSBox[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

// Reads four bytes little-endian; bytes past the end count as zero, and that is what pads a short
// last block.
std::uint32_t Le32(std::string_view b, std::size_t at) {
  std::uint32_t w = 0;
  for (int k = 3; k >= 0; --k) {
    const std::size_t i = at + static_cast<std::size_t>(k);
    w = (w << 8) | (i < b.size() ? static_cast<unsigned char>(b[i]) : 0u);
  }
  return w;
}

std::string Le32Bytes(std::uint32_t w) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[k] = static_cast<char>((w >> (8 * k)) & 0xFF);
  return s;
}

}  // namespace

TMasterKey TMasterKey::Default() { return TMasterKey{0x4D4C454Bu, 0x34374152u}; }

bool TMasterKey::FromHex(std::string_view hex, TMasterKey& out) {
  // Exactly 16 hex digits in either letter case are accepted; any other length or character
  // answers false and leaves out untouched.
  if (hex.size() != 16) return false;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  if (ec != std::errc() || p != hex.data() + hex.size()) return false;
  out = TMasterKey{static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  return true;
}

std::string TMasterKey::ToHex() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // k1 is the high word, so k0 = 1, k1 = 0 prints as "0000000000000001".
  const std::uint64_t v = (static_cast<std::uint64_t>(k1) << 32) | k0;
  std::string s(16, '0');
  for (int i = 0; i < 16; ++i) s[15 - i] = kHex[(v >> (4 * i)) & 0xF];
  return s;
}

std::uint32_t OrxRound(std::uint32_t x) {
  std::uint32_t y = 0;
  // Nibble i of x goes through row i of the table, and the eight results are put back in place
  // before the rotation.
  for (int i = 0; i < 8; ++i) y |= static_cast<std::uint32_t>(kSBox[i][(x >> (4 * i)) & 0xF]) << (4 * i);
  return (y << 11) | (y >> 21);
}

TMacResult OrxBlockMac(std::string_view bytes, std::uint32_t k0, std::uint32_t k1) {
  TMacResult r;
  // Empty input gives {0, 0}; each 8-byte block is XORed into the state, followed by four rounds
  // that alternate k0 and k1.
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    r.n1 ^= Le32(bytes, at);
    r.n2 ^= Le32(bytes, at + 4);
    r.n2 ^= OrxRound(r.n1 + k0);
    r.n1 ^= OrxRound(r.n2 + k1);
    r.n2 ^= OrxRound(r.n1 + k0);
    r.n1 ^= OrxRound(r.n2 + k1);
  }
  return r;
}

std::uint32_t OrxSignature(std::string_view signedBytes, std::uint32_t password,
                           const TMasterKey& masterKey, std::uint32_t saltMaster,
                           std::uint32_t saltSlave) {
  // The password enters as four little-endian bytes, so the derived key depends on all 32 bits of
  // it.
  const TMacResult key = OrxBlockMac(Le32Bytes(password), masterKey.k0, masterKey.k1);
  const std::string data = std::string(signedBytes) + Le32Bytes(saltMaster) + Le32Bytes(saltSlave);
  return OrxBlockMac(data, key.n1, key.n2).n1;
}

std::string ExtractBufForEds(std::string_view fullBuf) {
  const auto sync = fullBuf.find_first_of("AB");
  if (sync == std::string_view::npos) return std::string();
  // The sync letter at an odd 1-based position starts a byte; otherwise the
  // data start at the next character.
  const std::size_t start = (sync + 1) % 2 == 1 ? sync : sync + 1;
  // "C098" is the separator before command 98; failing that, the end is the first 'D' after start,
  // and failing that, the end of the text.
  std::size_t end = fullBuf.find("C098", start);
  if (end == std::string_view::npos) end = fullBuf.find('D', start);
  if (end == std::string_view::npos) end = fullBuf.size();
  std::string chars(fullBuf.substr(start, end - start));
  // An odd character count is padded with 'C' so the hex converts to whole bytes.
  if (chars.size() % 2) chars += 'C';
  return orxHexToBin(chars);
}

}  // namespace kelmar
