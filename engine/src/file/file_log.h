// The file layer's messages go to the engine's log.
#pragma once

int File_LogMessage(const char16_t *text);
