// TRunLogFile: this run's temporary exchange log. The file is created under a
// name of its own ("kelmar740-exchange-XXXXXX.log" in the temporary folder)
// and held for the run (common/platform.h), so a later start can tell a
// file that a killed run left behind (nobody holds it) from one that a running
// program still writes; such leftovers are removed at start.
#pragma once

#include <string>

#include "common/platform.h"

namespace kelmar {

class TRunLogFile {
 public:
  // Creates the file in folder; on failure Path() is empty and Error() says
  // why in the user's words.
  explicit TRunLogFile(const std::string& folder);
  // Deletes the file.
  ~TRunLogFile();
  TRunLogFile(const TRunLogFile&) = delete;
  TRunLogFile& operator=(const TRunLogFile&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }
  // Deletes the file now (the destructor then has nothing to do).
  void Remove();

  // Removes the logs in folder that earlier runs left and no running program
  // holds; returns how many went.
  static int RemoveAbandoned(const std::string& folder);

 private:
  std::string path_;
  std::string error_;
  platform::THeldFile file_;
};

}  // namespace kelmar
