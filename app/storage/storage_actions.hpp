#pragma once

namespace velquin {

class ActionRegistry;
class LocalStorageService;

// SAVE, READ, DELETE, LIST, BATCH_READ and CLEAR_PROJECT. `storage` must outlive the registry.
void registerStorageActions(ActionRegistry& registry, LocalStorageService& storage);

}  // namespace velquin
