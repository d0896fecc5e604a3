/*
 * Hands the process to the desktop host and returns its exit status.
 */
#include "host/gtk_host.hpp"

int main(int argc, char** argv) {
    velquin::host::GtkHost host;
    return host.run(argc, argv);
}
