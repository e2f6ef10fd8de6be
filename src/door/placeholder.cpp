// Door session layer.
