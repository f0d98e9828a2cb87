// Device images: saving what the device holds into a file (reading first
// what the document does not hold yet) and comparing an image with the
// device. The session owns the chains, so a completion that comes after its
// front end gave up waiting still finds them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/image_compare.h"
#include "session/service_session.h"

namespace kelmar {

// What a save shows between its reads: each read's name before it starts,
// and the document's parts once read (the pages show them).
struct TSaveSteps {
  std::function<void(const std::string& what, bool first)> beforeRead;
  std::function<void()> afterConfigRead;
  std::function<void()> afterParamsRead;
};

// done's text on success: "Образ устройства сохранен в файл" (or "...считан"
// for an empty file name, which only reads). What the document already holds
// of the device (the summary says the configuration is read and current,
// the catalogue that the parameters are) is not read again; when everything
// is known only the file is written and the device is not checked first. A
// failed read leaves the summary saying whether the configuration is known.
void SaveImage(TServiceSession& s, const std::string& file, IProgressSink* sink, TServiceSession::TDone done,
               TSaveSteps steps = {});
// Whether a save reads the configuration first (the summary does not hold
// the device's current one).
bool SaveReadsConfiguration(TServiceSession& s);
// What was read no longer holds (another device, the document cleared): the
// next save reads everything.
void ForgetSavedReads(TServiceSession& s);

// The image must live until done has been called.
void CompareImage(TServiceSession& s, TXmlTree& image, IProgressSink* sink,
                  std::function<void(const TOpResult&, const std::vector<TImageDifference>&)> done);

}  // namespace kelmar
