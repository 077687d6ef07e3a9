// The plain-words reason for a failed file operation, for the boxes that report it.
#pragma once

// "Disk full", "File too large", "Disk write error", "Access denied", ... for an errno;
// at most 24 characters, so that "Cannot save FILES.RA: " + reason fits a box.
const char* FailureReason(int error);
