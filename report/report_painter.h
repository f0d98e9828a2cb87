// The service report on paper: A4 pages painted with QPainter from the
// session's report content, in Russian, black on white (marks are words,
// not colours), with the configuration page's picture, page numbers, the
// date printed and the signature lines. Needs a QGuiApplication (offscreen
// is enough), never a window.
#pragma once

#include <filesystem>
#include <string>

#include "session/service_report.h"

class QPagedPaintDevice;

namespace kelmar {

// Paints every page on the device (its page layout as it is: a printer's
// own, A4 for a PDF writer set by WriteServiceReportPdf); the page count.
int PaintServiceReport(const TServiceReport& report, QPagedPaintDevice& device);

// The report as a PDF file: written under a temporary name and renamed into
// place. False with the reason in the system's words.
bool WriteServiceReportPdf(const TServiceReport& report, const std::filesystem::path& file, std::string& error);

}  // namespace kelmar
