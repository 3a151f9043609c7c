#pragma once

// The shared folders and their scans; main executor only.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/observation.h"
#include "model/library_model.h"

namespace velmora::ui {

class LibraryPort {
public:
    using Change = LibraryModel::Change;
    using Scan = LibraryModel::Scan;
    using Item = LibraryModel::Item;

    virtual ~LibraryPort() = default;
    virtual ObservationToken observe(std::function<void(Change)> callback) = 0;

    virtual std::vector<Share> shares() const = 0;
    virtual std::map<boost::uuids::uuid, Scan> scans() const = 0;

    // Folders that exist and are not shared yet are added; others are skipped silently.
    virtual void addSharedFolders(const std::vector<std::string>& folders) = 0;
    virtual void startScan(const Share& share) = 0;
    virtual void removeShare(const Share& share) = 0;
    // Refused silently when the name breaks a rule or another share has it.
    virtual void renameShare(const Share& share, const std::string& name) = 0;
};

}  // namespace velmora::ui
