// The driver ties the channel, the protocol, the device and the image
// document together and owns them. Once there is a device, the protocol
// object is the device's: a mode chain replaces it there, and the driver
// always answers with the current one.
#pragma once

#include <memory>

#include "device/device.h"
#include "image/xml_tree.h"
#include "transport/canal.h"

namespace kelmar {

class TCommonDriver {
 public:
  TCommonDriver() = default;
  virtual ~TCommonDriver();
  TCommonDriver(const TCommonDriver&) = delete;
  TCommonDriver& operator=(const TCommonDriver&) = delete;

  TCanal* Canal() const { return fCanal.get(); }
  const std::shared_ptr<TProto>& Proto() const { return fDev ? fDev->Proto() : fProto; }
  TDevice* Device() const { return fDev.get(); }
  TXmlTree* XmlTree() const { return fXmlTree.get(); }

  // Each setter frees what it replaces and hands the new object to the others.
  void SetCanal(std::unique_ptr<TCanal> canal);
  void SetProto(std::shared_ptr<TProto> proto);
  void SetDevice(std::unique_ptr<TDevice> device);
  void SetXmlTree(std::unique_ptr<TXmlTree> tree);

 protected:
  std::unique_ptr<TDevice> fDev;
  std::shared_ptr<TProto> fProto;  // only until a device takes it
  std::unique_ptr<TCanal> fCanal;
  std::unique_ptr<TXmlTree> fXmlTree;
};

class TDriver : public TCommonDriver {
 public:
  TDev740* Device() const { return static_cast<TDev740*>(fDev.get()); }
  void SetDevice(std::unique_ptr<TDev740> device) { TCommonDriver::SetDevice(std::move(device)); }
};

}  // namespace kelmar
