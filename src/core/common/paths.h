#pragma once
// Where the program finds its files and where it keeps the user's data.

#include <string>

namespace tarnis {

/// Folder of the running executable (absolute, no trailing separator). Data that ships with a
/// component (schemas, default options, native libraries) is found relative to it. Tests may
/// point it elsewhere with the environment variable TARNIS_DIST_DIR.
std::string executable_dir();

/// executable_dir() joined with a relative path.
std::string dist_path(const std::string& relative);

/// Name of the file an installed runtime tree carries in its folder; with it the tree keeps no
/// user data, even when its folder happens to be writable (a program started by root).
inline constexpr const char* kInstalledMarker = "tarnis-installed";

/// What decides where user data goes.
struct DataPlacesInput {
    std::string program_dir;  ///< the runtime tree
    bool program_dir_writable = false;
    bool installed_marker = false;  ///< kInstalledMarker exists in program_dir
    std::string home;               ///< the user's home folder
    std::string documents_dir;      ///< the XDG documents folder; empty when unknown
    std::string config_home;        ///< the XDG configuration folder; empty when unknown
};

/// Where the files folder (with "Reference", "Screenshot" and the run database) and the
/// auto-saved options lie.
struct DataPlaces {
    bool user_folders = false;  ///< true for an installed program
    /// "../Tarnis-Files" (relative to the runtime tree, which is the working directory) in a
    /// writable tree; <documents>/Tarnis-Files otherwise.
    std::string files_folder;
    /// The runtime tree in a writable tree; <config>/tarnis otherwise.
    std::string config_folder;
};

/// A runtime tree that is writable and not marked as installed keeps its data beside it; any
/// other one uses the user's documents and configuration folders (falling back to
/// ~/Documents and ~/.config when the XDG places are unknown).
DataPlaces choose_data_places(const DataPlacesInput& input);

/// choose_data_places for this process: the runtime tree, its writability and marker, and the
/// XDG places from QStandardPaths.
DataPlaces data_places();

/// One line a place, for the command-line help: where files and options go.
std::string data_places_help();

}  // namespace tarnis
