// Which myquotes.txt the ticker reads. In this order:
//   1. beside the executable, when it exists (a build tree, a copy of the
//      program in a directory of its own);
//   2. the per-user file in user_config_dir(), when it exists;
//   3. otherwise a copy of the installation's starter file (in
//      install_data_dir()) made as that per-user file, when there is one;
//   4. none: the caller tells the user it cannot open myquotes.txt.
// "Exists" means there is an entry of that name, whatever it is: a file
// that is there but cannot be read is reported, not passed over.
#pragma once
#include <cstdio>
#include <string>

struct SymbolFilePlaces {
  std::string beside;    // the bare file name when the executable's directory is unknown
  std::string per_user;  // empty when there is no per-user directory
  std::string starter;   // empty when there is no installation directory
};

// The three places for an executable in exe_dir (null when unknown), with
// the per-user directory from the environment.
SymbolFilePlaces symbol_file_places(const char* exe_dir);

// The path to read, copying the starter first when that is the choice;
// empty when there is none. A failed copy is told on err, naming the path
// and the reason, and gives empty.
std::string choose_symbol_file(const SymbolFilePlaces& places, FILE* err);

// Builds exepath: the executable's directory, "/", "myquotes.txt". With no
// directory (no application object, or its path unknown) it is the bare
// file name. When the whole path would not fit its 1024 bytes, exepath is
// left empty, so that opening it fails and the user is told.
void build_exepath(const char* executable_dir);

// exepath for the file chosen, or empty when there is none or its path
// does not fit exepath's 1024 bytes, so that opening it fails and the
// user is told.
void locate_symbol_file(const char* exe_dir);
