#pragma once
#include <gtk/gtk.h>

#include "core/channels.hpp"

namespace velquin::host {

// The native save dialog behind the library's save_dialog channel. Main thread; `parent` must
// outlive the endpoint's use of it.
void registerSaveDialogChannel(ChannelEndpoint& endpoint, GtkWindow* parent);

}  // namespace velquin::host
