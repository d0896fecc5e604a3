#pragma once

namespace velquin {

class ActionRegistry;
class Clock;
class LocalStorageService;
class StreamSessionStore;

// INIT_STREAM, DISPOSE_STREAM, DECRYPT_SEGMENT and FETCH_DECRYPTED_SEGMENT. All must outlive
// the registry.
void registerStreamActions(ActionRegistry& registry, StreamSessionStore& sessions,
                           LocalStorageService& storage, const Clock& clock);

}  // namespace velquin
