/*
 * Gives each snapshot state its text name; the table follows the enum's order, so change both
 * together.
 */
#include "transcode/managed_session.h"

#include "base/raw_value_table.h"

namespace velmora {

namespace {

constexpr RawValueTable<TranscodeSnapshot::State, 5> stateNames{{"failed", "idle", "encoding", "paused", "finished"}};

}  // namespace

std::string rawValue(TranscodeSnapshot::State state) { return std::string(stateNames.name(state)); }

}  // namespace velmora
