# Empty compiler generated dependencies file for vornax21_static.
# This may be replaced when dependencies are built.
