#!tic,, r"ct Deep<Tn", typ:
#!/ r"x\
 a)gn",