/*
 * Cuts request packets off the front of the buffered input and picks the protocol by the first
 * byte: a high nibble of 0xD selects Orvex, 0x7F selects "2.0" and 0x01 selects Iskra. Next acts
 * on the chosen cutter's verdict. A packet is erased and returned, and NeedMore waits for Feed.
 * Drop, which any other first byte also gets, discards one byte and tries again.
 */
#include "sim/line_framer.h"

#include "codec/crc16.h"

namespace kelmar::sim {

namespace {
std::uint8_t Byte(const std::string& s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }
}  // namespace

void TLineFramer::DropOne() {
  buf_.erase(0, 1);
  ++dropped_;
}

TLineFramer::Cut TLineFramer::CutOrvex(std::string& out) const {
  if (buf_.size() < 2) return Cut::NeedMore;
  // The length is three decimal digits taken from nibbles, so 0xD1 0x23 gives hundreds 1, tens 2
  // and units 3, a 123-byte packet.
  const int d0 = Byte(buf_, 0) & 0x0F, d1 = Byte(buf_, 1) >> 4, d2 = Byte(buf_, 1) & 0x0F;
  const int length = d0 * 100 + d1 * 10 + d2;
  if (d0 > 9 || d1 > 9 || d2 > 9 || length < 5) return Cut::Drop;
  if (buf_.size() < static_cast<std::size_t>(length)) return Cut::NeedMore;
  out = buf_.substr(0, static_cast<std::size_t>(length));
  return Crc16Modbus(out) == 0 ? Cut::Packet : Cut::Drop;
}

TLineFramer::Cut TLineFramer::Cut20(std::string& out) const {
  // The first block byte is 0x02 or a group of plain addresses (0x06..0x14);
  // pairs start at index 2 in every address form; the end pair is 0x03 0x03.
  if (buf_.size() < 2) return Cut::NeedMore;
  const std::uint8_t block = Byte(buf_, 1);
  if (block != 0x02 && (block < 0x06 || block > 0x14)) return Cut::Drop;
  for (std::size_t i = 2; i + 1 < buf_.size(); i += 2) {
    if (Byte(buf_, i) != 0x03 || Byte(buf_, i + 1) != 0x03) {
      // Outside the end pair, each second byte is the seven-bit complement of the first, so 0x41
      // must be followed by 0x3E.
      if (Byte(buf_, i + 1) != (~Byte(buf_, i) & 0x7F)) return Cut::Drop;
      continue;
    }
    if (i + 2 >= buf_.size()) return Cut::NeedMore;
    std::uint8_t check = 0;
    // The check is the XOR of every pair's first byte, the end pair's 0x03 included, sent with bit
    // 0x40 set.
    for (std::size_t k = 2; k <= i; k += 2) check ^= Byte(buf_, k);
    if ((check | 0x40) != Byte(buf_, i + 2)) return Cut::Drop;
    out = buf_.substr(0, i + 3);
    return Cut::Packet;
  }
  return Cut::NeedMore;
}

TLineFramer::Cut TLineFramer::CutIskra(std::string& out) const {
  if (buf_.size() < 23) return Cut::NeedMore;
  if (Byte(buf_, 4) != 0x02 || Byte(buf_, 21) != 0x03) return Cut::Drop;
  std::uint8_t x = 0;
  // Bytes 1 to 22 must XOR to zero, so byte 22 holds the XOR of bytes 1 to 21.
  for (std::size_t i = 1; i <= 22; ++i) x ^= Byte(buf_, i);
  if (x != 0) return Cut::Drop;
  out = buf_.substr(0, 23);
  return Cut::Packet;
}

std::optional<TFrame> TLineFramer::Next() {
  while (!buf_.empty()) {
    const std::uint8_t b = Byte(buf_, 0);
    TLineProtocol proto;
    Cut cut = Cut::Drop;
    std::string packet;
    if ((b & 0xF0) == 0xD0) {
      proto = TLineProtocol::Orvex;
      cut = CutOrvex(packet);
    } else if (b == 0x7F) {
      proto = TLineProtocol::P20;
      cut = Cut20(packet);
    } else if (b == 0x01) {
      proto = TLineProtocol::Iskra;
      cut = CutIskra(packet);
    }
    if (cut == Cut::NeedMore) return std::nullopt;
    if (cut == Cut::Drop) {
      DropOne();
      continue;
    }
    buf_.erase(0, packet.size());
    return TFrame{proto, std::move(packet)};
  }
  return std::nullopt;
}

}  // namespace kelmar::sim
