#pragma once
// classes: every classed object of the game (an object whose first 8 bytes are the vtable of
// a class with run-time type information), found in one sweep. Without a class name, how
// many objects each class has, most first; with one, the objects of that class, into
// objects.txt beside the executable (one address a line, as the candidate lists).

#include <string>
#include <vector>

#include "core/game_target.h"
#include "support/command_words.h"

inline constexpr const char* kObjectsFileName = "objects.txt";

struct ClassesOptions {
    std::string className;  // "": the census
};

// The words after "classes", strictly: at most one, the class name as the census shows it.
bool ReadClassesWords(const Arguments& args, ClassesOptions& out, std::string& error);

// The exit code: 0 done; 1 when the game goes away during the sweep, no object has the
// class named, or objects.txt could not be written (objects.txt then stays as it was).
int Classes(const GameTarget& game, const ClassesOptions& options);
