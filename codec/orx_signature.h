// Signatures of Orvex packets (command 98): a block MAC built on the GOST
// 28147-89 round function, keyed by a password under the system's master key.
// Client and simulator both sign and check with these functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelmar {

struct TMasterKey {
  std::uint32_t k0 = 0;
  std::uint32_t k1 = 0;

  // The key devices of this installation use unless told otherwise.
  static TMasterKey Default();
  // 16 hex digits, the 64-bit key with k1 as its high word ("0123456789ABCDEF").
  static bool FromHex(std::string_view hex, TMasterKey& out);
  std::string ToHex() const;
  friend bool operator==(const TMasterKey&, const TMasterKey&) = default;
};

struct TMacResult {
  std::uint32_t n1 = 0;
  std::uint32_t n2 = 0;
};

// The GOST 28147-89 round function: S-boxes of the GOST R 34.11-94 test
// parameter set, then a rotation left by 11.
std::uint32_t OrxRound(std::uint32_t x);

// MAC of bytes under a key; 8-byte blocks as two little-endian words, the last
// block zero-padded.
TMacResult OrxBlockMac(std::string_view bytes, std::uint32_t k0, std::uint32_t k1);

// The signature of signed bytes with a password: the key is the MAC of the
// password under the master key; the data are the bytes followed by both salts.
std::uint32_t OrxSignature(std::string_view signedBytes, std::uint32_t password,
                           const TMasterKey& masterKey, std::uint32_t saltMaster,
                           std::uint32_t saltSlave);

// The bytes a signature covers, from a packet in character form: from the sync
// letter (on a whole byte) up to command 98, or else the terminator.
std::string ExtractBufForEds(std::string_view fullBuf);

}  // namespace kelmar
