# Links and the update feed over the network.
