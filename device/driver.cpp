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
  if (fProto) fProto->SetCanal(canal.get());
  fCanal = std::move(canal);
}

void TCommonDriver::SetProto(std::shared_ptr<TProto> proto) {
  fProto = std::move(proto);
  if (fProto) fProto->SetCanal(fCanal.get());
  if (fDev) fDev->SetProto(fProto);
}

void TCommonDriver::SetDevice(std::unique_ptr<TDevice> device) {
  fDev = std::move(device);
  if (!fDev) return;
  fDev->SetProto(fProto);
  fDev->XmlTree = fXmlTree.get();
}

void TCommonDriver::SetXmlTree(std::unique_ptr<TXmlTree> tree) {
  fXmlTree = std::move(tree);
  if (fDev) fDev->XmlTree = fXmlTree.get();
}

void TCommonDriver::SyncProtos() {
  if (fDev) fProto = fDev->Proto();
}

}  // namespace kelmar
