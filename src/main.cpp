// The korvex executable: everything lives in the core library.
#include "app/entry.h"

int main(int argc, char** argv) {
    return korvex::run_main(argc, argv);
}
