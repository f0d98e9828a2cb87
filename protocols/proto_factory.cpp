/*
 * Maps protocol kinds to protocol objects and back: MakeProto builds one on a channel, and
 * ProtoTypeOf recovers an object's kind by trying each class in turn.
 */
#include "protocols/proto_factory.h"

#include "protocols/proto_20.h"
#include "protocols/proto_iskra.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

std::shared_ptr<TProto> MakeProto(TProtoType type, TCanal* canal) {
  switch (type) {
    case prOrvex: return std::make_shared<TProtoOrvex>(canal);
    case pr20: return std::make_shared<TProto20>(canal);
    case prIskra: return std::make_shared<TProtoIskra>(canal);
    default: return nullptr;
  }
}

// A null pointer, or an object of none of the three classes, gives prUnknown.
TProtoType ProtoTypeOf(const TProto* proto) {
  if (dynamic_cast<const TProtoOrvex*>(proto)) return prOrvex;
  if (dynamic_cast<const TProto20*>(proto)) return pr20;
  if (dynamic_cast<const TProtoIskra*>(proto)) return prIskra;
  return prUnknown;
}

}  // namespace kelmar
