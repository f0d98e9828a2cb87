/*
 * Builds everything one connection needs and hands it to the driver. The constructor gives the
 * driver an image document and a device carrying the settings' passwords and master key. Open
 * resolves the port, makes a timed channel with an optional exchange log, and puts a fresh
 * protocol on it. SetTimeout stores the time-out and can pass it to the open channel.
 */
#include "device/connection.h"

#include "image/xml_tree.h"
#include "protocols/proto_factory.h"
#include "transport/canal.h"

namespace kelmar {

TConnection::TConnection(IDispatcher* ui, TConnectionSettings settings) : settings_(std::move(settings)) {
  driver_.SetXmlTree(std::make_unique<TXmlTree>());
  auto dev = std::make_unique<TDev740>(ui);
  dev->SetPass(settings_.password);
  dev->SetPassU(settings_.adjPassword);
  dev->SetMasterKey(settings_.masterKey);
  driver_.SetDevice(std::move(dev));
}

TConnection::~TConnection() {
  // The device's worker stops before the channel and its far end go.
  driver_.SetDevice(nullptr);
}

void TConnection::Open(const std::string& port, TProtoType proto) {
  // The resolver may fill keep_, which outlives the driver. Without a resolver the port name
  // itself is opened.
  const std::string path = settings_.resolvePort ? settings_.resolvePort(port, keep_) : port;
  auto canal = std::make_unique<TComCanal>(path);
  canal->SetTimeout(settings_.timeoutMs);
  if (!settings_.logFile.empty()) {
    canal->Log().SetFileName(settings_.logFile);
    canal->Log().SetActive(true);
    canal->Log().Open();
  }
  driver_.SetCanal(std::move(canal));
  port_ = port;
  ResetProto(proto);
}

void TConnection::ResetProto(TProtoType proto) { driver_.SetProto(MakeProto(proto, driver_.Canal())); }

void TConnection::SetTimeout(int ms, bool channelToo) {
  settings_.timeoutMs = ms;
  if (TCanal* canal = driver_.Canal(); canal && channelToo) canal->SetTimeout(ms);
}

}  // namespace kelmar
