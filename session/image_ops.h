// Device images: saving what the device holds into a file (reading first
// what is not known yet) and comparing an image with the device. The chains
// belong to their front end, which keeps them as long as a completion may
// still come.
#pragma once

#include <string>
#include <vector>

#include "model/image_compare.h"
#include "model/save_image.h"
#include "session/service_session.h"

namespace kelmar {

// done's text on success: "Образ устройства сохранен в файл" (or "...считан"
// for an empty file name, which only reads). readsDevice false: everything is
// known and only the file is written, so the device is not checked first.
void SaveImage(TServiceSession& s, TSaveImageChain& chain, const std::string& file, bool readsDevice,
               IProgressSink* sink, TServiceSession::TDone done);

void CompareImage(TServiceSession& s, TCompareImageChain& chain, TXmlTree& image, IProgressSink* sink,
                  std::function<void(const TOpResult&, const std::vector<TImageDifference>&)> done);

}  // namespace kelmar
