// Lets a target exist before its folder has a source file.
