#pragma once

// Files the programs create hold personal medical data: tables, memo and
// index files, archives, exports, the settings file and the debug log are
// readable by their owner only (0600), folders by their owner only (0700),
// whatever umask the session has.
namespace talvis::filemodes {

// Makes every file and folder this process creates from now on owner-only
// (the process's file-creation mask). Both programs call it first thing.
void restrictNewFilesToOwner();

} // namespace talvis::filemodes
