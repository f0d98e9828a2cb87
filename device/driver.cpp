#include "device/driver.h"

namespace kelmar {

TCommonDriver::~TCommonDriver() {
  // The device first: its queue may still run an action on the channel.
  fDev.reset();
  fProto.reset();
  fCanal.reset();
  fXmlTree.reset();
}

void TCommonDriver::SetCanal(std::unique_ptr<TCanal> canal) {
  if (const auto& proto = Proto()) proto->SetCanal(canal.get());
  fCanal = std::move(canal);
}

void TCommonDriver::SetProto(std::shared_ptr<TProto> proto) {
  if (proto) proto->SetCanal(fCanal.get());
  if (fDev) fDev->SetProto(std::move(proto));
  else fProto = std::move(proto);
}

void TCommonDriver::SetDevice(std::unique_ptr<TDevice> device) {
  // The protocol goes over to the new device (or back, without one).
  std::shared_ptr<TProto> proto = Proto();
  fDev = std::move(device);
  if (!fDev) {
    fProto = std::move(proto);
    return;
  }
  fProto.reset();
  fDev->SetProto(std::move(proto));
  fDev->XmlTree = fXmlTree.get();
}

void TCommonDriver::SetXmlTree(std::unique_ptr<TXmlTree> tree) {
  fXmlTree = std::move(tree);
  if (fDev) fDev->XmlTree = fXmlTree.get();
}

}  // namespace kelmar
