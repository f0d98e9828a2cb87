// Creates the protocol object of a kind on a channel.
#pragma once

#include <memory>

#include "common/proto_type.h"
#include "protocols/proto.h"

namespace kelmar {

// Orvex, "2.0" or Iskra; null for a kind this program does not speak.
std::shared_ptr<TProto> MakeProto(TProtoType type, TCanal* canal);
TProtoType ProtoTypeOf(const TProto* proto);

}  // namespace kelmar
