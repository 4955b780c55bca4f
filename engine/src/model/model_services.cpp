#include "model/model.h"

int MDL_InitializeModule(void) {
    return 0;
}
int MDL_TerminateModule(void) {
    return 0;
}
