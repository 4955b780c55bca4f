// The text part's services for the core log (core/log_text.h).
#pragma once

// Hands the log the engine's formatter and character-code conversion. Start-up
// calls it before its first log line; calling it again does no harm.
void Text_InstallLogServices(void);
