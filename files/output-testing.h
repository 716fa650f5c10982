// For the output writer's own tests only, and called by no program: the
// ways of writing that this machine's file systems may never take, forced,
// and a look inside the window where a temporary name is held.
#pragma once

enum class output_fallback {
    none,                       // as the file system and the kernel allow
    no_unnamed_files,           // O_TMPFILE refused, as on NFS or FAT
    no_links_to_unnamed_files,  // the unnamed file cannot be linked, as without /proc
    links_through_proc,         // linked only by its /proc entry, as before Linux 6.10
};

void force_output_fallback(output_fallback fallback);

// hook(name), when not null, is called in the writing thread just before a
// complete file takes the output's name: with its temporary name, held (for
// an unnamed file, with the ending signals blocked) until it is renamed over
// the output; for a new unnamed file, which has none, with the output's own
// name, not made yet.
void set_output_window_hook(void (*hook)(const char* name));
