# Empty dependencies file for vornax21_objects.
# This may be replaced when dependencies are built.
