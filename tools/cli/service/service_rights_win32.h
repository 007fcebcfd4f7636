// The rights of the service's files in %ProgramData%\Pondrix. ProgramData
// lets every user make folders and files in it, which that user then owns:
// a Pondrix folder or a serve.json made before the install would hand a
// standard user the configuration the service runs with (what it listens
// on, its tokens, its broker). install makes the folders with rights of
// their own, or takes over the ones it finds, serve.json and the log too.
#pragma once

namespace pondrix::cli {

// Makes %ProgramData%\Pondrix and its logs folder, or takes them over: owner
// Administrators, rights not inherited (administrators and SYSTEM change,
// users read, LOCAL SERVICE also writes the logs), and the same for an
// existing serve.json and serve.log. Refuses a link or a hard-linked file
// there, whose rights would change elsewhere. Needs an administrator;
// throws UserError with what to do.
void secureServiceFolders();

}  // namespace pondrix::cli
