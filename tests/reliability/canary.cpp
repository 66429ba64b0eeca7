// A library that only says it was loaded: it stands in for a planted file in the working folder.
#include <cstdlib>

__attribute__((constructor)) static void announceLoad()
{
    setenv("LOGONSPY_CANARY_LOADED", "1", 1);
}
