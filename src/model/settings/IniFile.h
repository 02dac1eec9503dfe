#pragma once
// A plain INI file: sections of key=value lines, read as UTF-8 text (a byte-order mark is accepted,
// a line that is not UTF-8 is read as Windows-1252). Saving writes the whole file to a temporary file
// renamed over the old one, and keeps every section and key it did not change, in their order.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bexo::model {

class TIniFile {
 public:
  // Reads the file; a missing file gives an empty INI and true. False (and `error`) when it exists but
  // cannot be read.
  bool Load(const std::string& path, std::string* error = nullptr);
  void LoadFromText(const std::string& text);
  // Writes the file whole; false (and `error`) when that failed, with the old file kept.
  bool Save(const std::string& path, std::string* error = nullptr) const;
  std::string ToText() const;

  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  void Set(const std::string& section, const std::string& key, const std::string& value);
  void RemoveKey(const std::string& section, const std::string& key);
  void RemoveSection(const std::string& section);
  bool HasSection(const std::string& section) const;
  std::vector<std::string> Sections() const;
  std::vector<std::pair<std::string, std::string>> Keys(const std::string& section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  Section* find(const std::string& name);
  const Section* find(const std::string& name) const;
  std::vector<Section> sections_;
};

// Boolean texts: "TRUE", "YES", "Y", "1" are true; "FALSE", "NO", "N", "0" false (any letter case).
std::optional<bool> ParseIniBool(const std::string& text);

// Writes a whole file through a temporary file in the same folder renamed over it.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace bexo::model
