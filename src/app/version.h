#pragma once
// What `ostrake --version` says: the version and the commit the build was made from (taken
// when the program is built; "-dirty" when the sources held uncommitted changes).

const char* BuildVersion();
const char* BuildCommit();
