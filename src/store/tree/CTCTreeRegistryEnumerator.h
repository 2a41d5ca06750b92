#pragma once
// The children of one key in index order: by type ('F' values, 'I' values, 'K' keys, 'S'
// values), then by name. A typed scan ends after its type's block. A child whose record cannot be
// read is passed over.

#include <cstdint>
#include <string>
#include <vector>

#include "src/store/tree/CTCTreeRegistryKey.h"

class CTCTreeRegistryEnumerator {
  public:
    // type: 'K', 'I', 'S', 'F', or '*' for every child.
    CTCTreeRegistryEnumerator(const CTCTreeRegistryKey& key, char type);

    // True and the next child's name; false at the end.
    bool Next(std::string& name);
    // The type letter of the child last returned.
    char GetType() const;

  private:
    CTCTreeRegistryKey key_;
    char type_;
    std::vector<uint8_t> scan_;  // the name key last found
};
